/*
 * Declares the empty QTree type that pagefile.cpp names through this header.
 */
#pragma once
class QTree {};
