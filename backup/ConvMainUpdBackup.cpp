// ConvMainUpdBackup: the main object of arcsave.
#include "backup/ConvMainUpdBackup.h"

ConvMainUpdBackup::ConvMainUpdBackup()
    : ConvMainUpdProgram({"backup", "arcsave", kTextUsageBackup, 13, &kProgressTextsBackup, __FILE__, __LINE__}) {}
