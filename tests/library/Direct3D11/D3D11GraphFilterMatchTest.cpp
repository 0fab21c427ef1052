// Graph filters on the Direct3D 11 stand-in device with the backend's own
// filter shaders give what the software filters give for the same images.
#include <gtest/gtest.h>

#include "tests/library/Direct3D11/D3D11StartedFixture.h"
#include "tests/library/Graphics/GraphFilterMatch.h"

namespace {

class D3D11GraphFilterMatch : public D3D11StartedTest {};

TEST_F(D3D11GraphFilterMatch, BlendsMatchTheSoftware) { filter_match::ExpectBlendsMatchTheSoftware(); }

TEST_F(D3D11GraphFilterMatch, FiltersMatchTheSoftware) { filter_match::ExpectFiltersMatchTheSoftware(); }

TEST_F(D3D11GraphFilterMatch, ResamplingKeepsARamp) { filter_match::ExpectResamplingKeepsARamp(); }

}  // namespace
