// The face of the search family.
#pragma once
