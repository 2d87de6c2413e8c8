#pragma once
// The stand-in kernel that in-process tests share. The service reads the kernel's address once
// per process, so every in-process suite talks to this one instance.
#include "support/fake_kernel.h"

namespace stub {

// Created, and its address put into the environment, on first use.
FakeKernel& process_kernel();
// The same kernel emptied (see FakeKernel::reset), for a test that starts from nothing.
FakeKernel& fresh_process_kernel();

}  // namespace stub
