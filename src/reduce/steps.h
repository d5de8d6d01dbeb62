#pragma once
// The steps of one velmora-reduce run. Each step is a function of its own file (step_*.cpp)
// that reads its options from the run and returns false when it failed (after printing why);
// a step whose options are not given does nothing and returns true.
#include "flightdata.h"
#include "options.h"
#include "reader.h"
#include "terminal.h"

#include <QByteArray>

#include <optional>

namespace reduce {

struct Run {
    Options options;
    Terminal terminal;
    velmora::FlightData data;
    // With --plot: every row's value ranges, widened by the read.
    velmora::ValueRanges plotRanges;

    // The report wrapped to 72 columns, composed once for every step that sends or writes it.
    const QByteArray &wrappedReport();

private:
    std::optional<QByteArray> m_wrappedReport;
};

// Refuses, before anything is read or written, an output that is not a regular file or that is
// the input itself (also through a symlink or a hard link); false after printing why.
bool checkOutputs(Run &run);

// Read and downsample: returns an exit status when the run cannot go on.
std::optional<int> readAndReduce(Run &run);

bool plotStep(Run &run);
bool saveStep(Run &run);
bool igcStep(Run &run);
bool scoreStep(Run &run);
bool reportStep(Run &run);
bool mailStep(Run &run);
bool uploadStep(Run &run);

// After the reduction, in the order the main window offers them.
inline constexpr bool (*kSteps[])(Run &) = {plotStep, saveStep, igcStep, scoreStep, reportStep,
                                                        mailStep, uploadStep};

}  // namespace reduce
