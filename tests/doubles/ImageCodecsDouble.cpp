// Double of the platform image decoder's start and end: it creates nothing, so
// the base-image manager runs without an imaging component.
#include "Image/PlatformImageDecoder.h"

int CreateWicFactory() { return 0; }
int ReleaseWicFactory() { return 0; }
