// ConvMainUpdRestore: the main object of arcload.
#include "restore/ConvMainUpdRestore.h"

ConvMainUpdRestore::ConvMainUpdRestore()
    : ConvMainUpdProgram({"restore", "arcload", kTextUsageRestore, 9, &kProgressTextsRestore, __FILE__, __LINE__}) {}
