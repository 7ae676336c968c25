// A known cycle (pagefile, qtree) whose listed name, QPageSetCheckValue, has
// left the headers that close it.
#pragma once
class PageFile {};
