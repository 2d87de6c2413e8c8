# Debian 12 packages the project needs: build tools, libraries, test and benchmark frameworks,
# and what the Debian package needs to find its runtime dependencies (dpkg-shlibdeps, file).
DEPS := g++ cmake ninja-build pkg-config \
        libboost1.81-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libpcre2-dev \
        libicu-dev libspdlog-dev libfmt-dev libhowardhinnant-date-dev \
        libgtest-dev libgmock-dev libsqlite3-dev libbenchmark-dev \
        dpkg-dev file

BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
PREFIX ?= /usr/local

.PHONY: deps build run test bench install package fuzz

deps:
	@missing=""; \
	for p in $(DEPS); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/brimwell-server

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	./$(BUILD_DIR)/brimwell-bench
	./$(BUILD_DIR)/brimwell-side-by-side

# The binary to $(PREFIX)/bin and the systemd user unit to $(PREFIX)/lib/systemd/user, below
# $(DESTDIR) when given.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The Debian package, in $(BUILD_DIR).
package: build
	cmake --build $(BUILD_DIR) --target package

# libFuzzer targets of fuzz/ (clang, with the sanitizers), each run for FUZZ_SECONDS from its seed
# corpus in fuzz/corpus/<target>; what they find goes to $(FUZZ_DIR)/corpus, not to the repository.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 300

fuzz:
	$(MAKE) deps DEPS="clang libclang-rt-14-dev"
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMWELL_FUZZ=ON
	cmake --build $(FUZZ_DIR) --target fuzz-targets -j $(JOBS)
	@for seeds in fuzz/corpus/*/; do \
	  target=$$(basename $$seeds); \
	  mkdir -p $(FUZZ_DIR)/corpus/$$target $(FUZZ_DIR)/home; \
	  echo "fuzzing $$target for $(FUZZ_SECONDS) s"; \
	  HOME=$(CURDIR)/$(FUZZ_DIR)/home $(FUZZ_DIR)/fuzz/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/ $(FUZZ_DIR)/corpus/$$target $$seeds \
	    || exit 1; \
	done
