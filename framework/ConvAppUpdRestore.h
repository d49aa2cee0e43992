// ConvAppUpdRestore: the application context of arcload.
#pragma once

#include "framework/ConvAppUpdBackup.h"

class ConvAppUpdRestore : public ConvAppUpdBackup {
 public:
  ConvAppUpdRestore(const char* progName, int argCount, const char* const* argVector);

  // "backup": arcload and arcsave on one tool base exclude each other.
  const char* OtherProgram() override;
  // Closes and deletes both connections before the database is dropped and restored: 0.
  [[nodiscard]] virtual Result ReleaseDatabases();
};
