// Double of the mask layer's switch: calls are recorded in CallLog.
#pragma once

void SetMaskLayerActiveDouble(int active);
