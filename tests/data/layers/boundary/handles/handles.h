// The face of a family of FAMILY_REACH that may include one internal header
// of another family by name.
#pragma once
