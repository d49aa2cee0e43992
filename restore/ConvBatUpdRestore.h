// ConvBatUpdRestore: the batch of arcload and its sequence.
#pragma once

#include "framework/ConvBatUpd.h"

class ConvBatUpdRestore : public ConvBatUpd {
 public:
  // A batch on arcload's context (not owned).
  explicit ConvBatUpdRestore(ConvAppUpd* app);

  // Marks the main run as started and runs the sequence: 0, or the sequence's code (reported).
  [[nodiscard]] Result Run() override;
  // Records the step "restorecomp": 0.
  [[nodiscard]] Result Sequence() override;
};
