// A test of the family may include its internals; what it names of the face
// is not counted as a use outside the family.
#include "../../../boundary/search/search.h"
#include "../../../boundary/search/walk_internal.h"

SearchKind tested = kRect;
