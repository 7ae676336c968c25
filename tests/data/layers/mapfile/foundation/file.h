// A known cycle (file, path): none of the names its entry lists closes it
// here (comments still name two), and names it does not list do.
#pragma once
class FileTable {};
