/*
 * Internal search kinds, which engine.cpp reaches only through search.h's include.
 */
#pragma once

enum SearchKind { kPoint, kRect };
