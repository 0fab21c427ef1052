// The platform's imaging component, offered the images no built-in reader
// takes. The base-image manager starts and ends it.
#pragma once

#include "Image/ImageLoad.h"

// Creates the imaging factory and moves the platform reader behind the
// built-in ones, whether or not the factory could be made; 0.
int CreateWicFactory();
// Releases the factory when there is one; 0.
int ReleaseWicFactory();
// The first frame of an image held in a memory stream; -1 without a factory.
int LoadImageWithWic(ImageStream* stream, BASEIMAGE* image, int headerOnly);
