// The precompiled header of the window test programs: the window layer's and
// the tests' own in one, since a target reads one precompiled header.
#pragma once
#include "wx_pch.h"
#include "test_pch.h"
