// ConvExEntBackupDBDump: the database dump entry of the backup sequence.
#include "backup/ConvExEntBackupDBDump.h"

ConvExEntBackupDBDump::ConvExEntBackupDBDump(ConvApp* context) : ConvExEntDBOperate(context) {}
