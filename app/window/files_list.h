#pragma once

// The record of one source file belongs to the run; the window's loader
// fills a list of them.
#include "app/engine/files_list.h"
