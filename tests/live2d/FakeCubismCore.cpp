// A fake Cubism core for tests: a shared library whose only content is the
// 36 entry points the library fetches by name. Each answers 0; nothing calls
// them. Built once whole and once without csmGetMocVersion.
#define FAKE_ENTRY(name) \
  extern "C" __attribute__((visibility("default"))) int name() { return 0; }

FAKE_ENTRY(csmGetVersion)
FAKE_ENTRY(csmGetLatestMocVersion)
#ifndef FAKE_CORE_WITHOUT_MOC_VERSION
FAKE_ENTRY(csmGetMocVersion)
#endif
FAKE_ENTRY(csmGetLogFunction)
FAKE_ENTRY(csmSetLogFunction)
FAKE_ENTRY(csmReviveMocInPlace)
FAKE_ENTRY(csmGetSizeofModel)
FAKE_ENTRY(csmInitializeModelInPlace)
FAKE_ENTRY(csmUpdateModel)
FAKE_ENTRY(csmReadCanvasInfo)
FAKE_ENTRY(csmGetParameterCount)
FAKE_ENTRY(csmGetParameterIds)
FAKE_ENTRY(csmGetParameterMinimumValues)
FAKE_ENTRY(csmGetParameterMaximumValues)
FAKE_ENTRY(csmGetParameterDefaultValues)
FAKE_ENTRY(csmGetParameterValues)
FAKE_ENTRY(csmGetPartCount)
FAKE_ENTRY(csmGetPartIds)
FAKE_ENTRY(csmGetPartOpacities)
FAKE_ENTRY(csmGetPartParentPartIndices)
FAKE_ENTRY(csmGetDrawableCount)
FAKE_ENTRY(csmGetDrawableIds)
FAKE_ENTRY(csmGetDrawableConstantFlags)
FAKE_ENTRY(csmGetDrawableDynamicFlags)
FAKE_ENTRY(csmGetDrawableTextureIndices)
FAKE_ENTRY(csmGetDrawableDrawOrders)
FAKE_ENTRY(csmGetDrawableRenderOrders)
FAKE_ENTRY(csmGetDrawableOpacities)
FAKE_ENTRY(csmGetDrawableMaskCounts)
FAKE_ENTRY(csmGetDrawableMasks)
FAKE_ENTRY(csmGetDrawableVertexCounts)
FAKE_ENTRY(csmGetDrawableVertexPositions)
FAKE_ENTRY(csmGetDrawableVertexUvs)
FAKE_ENTRY(csmGetDrawableIndexCounts)
FAKE_ENTRY(csmGetDrawableIndices)
FAKE_ENTRY(csmResetDrawableDynamicFlags)
