// An upward include in angle brackets.
#pragma once
#include <boundary/engine.h>
