// ConvBatUpdBackup: the batch of arcsave and its sequence.
#pragma once

#include "framework/ConvBatUpd.h"

class ConvBatUpdBackup : public ConvBatUpd {
 public:
  // A batch on arcsave's context (not owned).
  explicit ConvBatUpdBackup(ConvAppUpd* app);

  // Marks the main run as started and runs the sequence: 0, or the sequence's code (reported).
  [[nodiscard]] Result Run() override;
  // Records the step "updbkcomp": 0.
  [[nodiscard]] Result Sequence() override;
};
