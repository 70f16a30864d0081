#pragma once
// The six selection modes that choose an instrument (or a section's manual
// bench) for every ordered item of a run, in the order a run applies them.
// They work on the work state (engine/WorkState.h) and record each decision
// with InsertDispenseResult (engine/SampleNumbering.h). Each mode returns
// false when a numbering failure stopped the run
// (TDispenseWorkState::RunStopped), true otherwise. Every dispensed item adds
// one trace line.

#include <string>

namespace lis {

// Sets IfDispense to 1 on every ItemWorkTable row with an EquipNo (filter
// switched off first).
void MarkDispensedItems();
// Mode 1: the item rules of DispenseItem that match the specimen, in
// DispenseOrder; every matching rule is applied.
bool DispenseByItemRules();
// Mode 2: an item with exactly one candidate goes to it.
bool DispenseSingleCandidate();
// Mode 3: an item goes to its first candidate already chosen in this run.
bool DispenseFollow();
// Mode 4: an item goes to its first ranked candidate (with a DispOrder).
bool DispenseByItemOrder();
// Mode 5: an item goes to its first candidate.
bool DispenseByEquipOrder();
// Mode 6: asks staff to place what is left and opens the manual dispense
// window in run mode for `barcodes` on Yes. Leaves ItemWorkTable filtered to
// its undispensed rows.
bool PromptManualDispense(const std::string& barcodes);

}  // namespace lis
