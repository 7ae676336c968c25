// A known cycle (pagefile, qtree) whose listed name, QPageSetCheckValue, has
// left the headers that close it: this comment names it, and names nothing.
#pragma once
class PageFile {};
