// The narrow list the family boundary/handles/ may include by name.
#pragma once

int CursorCount();
