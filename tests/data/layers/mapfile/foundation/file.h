// A known cycle (file, path) whose listed names, TempNamesPrune and the
// kFileAttr names, have left the headers that close it.
#pragma once
class FileTable {};
