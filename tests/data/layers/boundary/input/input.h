// The face of the input family.
#pragma once
