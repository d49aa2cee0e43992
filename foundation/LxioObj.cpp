// LxioObj: default answers of the list root.
#include "foundation/LxioObj.h"

LxioObj::~LxioObj() = default;

Result LxioObj::OnLine(const char*, char*) { return rc::kOk; }

Result LxioObj::AppendToLast(const char*) { return rc::kOk; }
