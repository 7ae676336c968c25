// What the Env tells the claims of this process (env.h, TempClaim): the
// entries it makes in, and removes from, a claim's folder "<claim>.d", so
// that the claim records exactly what its run made there.
#pragma once

#include <string_view>

#include "platform/env.h"

namespace platform {

// Whether any claim of this process has a folder: the Env looks no further
// when none has.
bool ClaimFoldersActive();
// After an entry was made at path (a file created, a folder made, a file
// renamed to it): recorded when its folder is a claim's of this process.
void ClaimNoteMade(std::string_view path);
// After the entry at path was removed (or renamed away); `before` is what
// it was.
void ClaimNoteGone(std::string_view path, const FileInfo& before);

}  // namespace platform
