/*
 * Declares PathTable, the name through which file.cpp closes the cycle.
 */
#pragma once
class PathTable {};
