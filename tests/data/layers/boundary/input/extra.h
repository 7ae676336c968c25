// A second header that is not internal: the family has two faces.
#pragma once
