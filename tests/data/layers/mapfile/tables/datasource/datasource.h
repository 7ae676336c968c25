// The face of the driver interface: all a driver sees of its folder.
#pragma once
