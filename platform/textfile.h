#pragma once

// The store's files, one header per job: reading text, the line-end check, the copy, the
// writer of new files, and the replacement with its folder sync.
#include "platform/filereplace.h"
#include "platform/lineends.h"
#include "platform/textcopy.h"
#include "platform/textfilewriter.h"
#include "platform/textread.h"
