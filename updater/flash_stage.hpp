// The flash stage with its outside steps replaceable, so that the sequence,
// its progress records and its decisions can be tested on real boot
// partitions while the factory-partition and BIOS steps are faked.
#pragma once
#include <functional>

#include "updater/updater.h"

namespace updt {
struct FlashStageOps {
    std::function<void(char stage, int value)> setProgress;  // UPDTSetProgress
    std::function<int(int *stop)> updateFactoryPartition;    // UPDTUpdateFactoryPartition
    std::function<int()> upgradeBios;                        // UPDTUpgradeBios
};

// The real steps.
const FlashStageOps &SystemFlashStageOps();

// The whole stage (see UPDTFlashStage).
int RunFlashStage(UPDT_RUN_STATE &run, const FlashStageOps &ops);

// The two image sequences; 0, or the exit code with run's failure fields set.
int RunBootPartitionSequence(UPDT_RUN_STATE &run, const FlashStageOps &ops);
int RunEmmcSequence(UPDT_RUN_STATE &run, const FlashStageOps &ops);
}  // namespace updt
