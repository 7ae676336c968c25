// The boundary search, as the other families and the services see it: the
// open object file and the bodies of the pipObject* calls, the search kinds
// they dispatch to, the polygon search over the file, and the point readers
// (in name order, and through the file's own index) with their hold on the
// mapped pages.
#pragma once

#include "boundary/search/dispatch_internal.h"
#include "boundary/search/objfile_internal.h"
#include "boundary/search/pointindex_internal.h"
#include "boundary/search/pointwalk_internal.h"
#include "boundary/search/polysrch_internal.h"
#include "boundary/search/viewbudget_internal.h"
