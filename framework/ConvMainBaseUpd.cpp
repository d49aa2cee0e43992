// ConvMainBaseUpd: the main object of the update tools.
#include "framework/ConvMainBaseUpd.h"

ConvMainBaseUpd::ConvMainBaseUpd() = default;
