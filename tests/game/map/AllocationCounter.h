// Counts the heap allocations made on the calling thread between Start and
// Stop. The map suites' program replaces the global operator new for this
// (PassageAllocationTest.cpp), so it counts in every build.
#pragma once

void StartCountingAllocations();
// The allocations made since StartCountingAllocations.
long StopCountingAllocations();
