/*
 * Declares StepCount, which walk.cpp and route.cpp reach through walk_internal.h.
 */
#pragma once

int StepCount();
