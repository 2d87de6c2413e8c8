#pragma once
// The side-by-side scenarios; each adds its figures and the targets they are held to.
#include "figure.h"

// Rebuilds ("reloadInfo") of generated workspaces against the one-thread read + MD5 floor.
void rebuild_figures(Outcome& outcome);
// A rebuild over many text paragraphs against one filtered statement to the kernel.
void text_paragraph_figure(Outcome& outcome);
// "saveOne" of web pictures against curl's parallel transfers of the same pictures and a sync of
// the disk: wall time, CPU time and peak memory.
void web_download_figure(Outcome& outcome);
// Saving a large name record against a plain write of the same bytes.
void record_save_figure(Outcome& outcome);
// "uploadOne" to the cloud drive against a slow stand-in platform, and against one that limits
// its creates.
void cloud123_upload_figures(Outcome& outcome);
