// Reads an IGC file with igc-parser (not lenient) and prints what it found as JSON;
// with "score" also the best igc-xc-score XContest solution.
//   node check.js parse FILE | node check.js score FILE
'use strict';
const fs = require('fs');
const IGCParser = require('igc-parser');

const [mode, file] = process.argv.slice(2);
let flight;
try {
    flight = IGCParser.parse(fs.readFileSync(file, 'utf8'), { lenient: false });
} catch (error) {
    console.log(JSON.stringify({ error: String(error.message || error) }));
    process.exit(0);
}
if (mode === 'parse') {
    console.log(JSON.stringify({
        date: flight.date,
        pilot: flight.pilot,
        gliderType: flight.gliderType,
        registration: flight.registration,
        manufacturer: flight.loggerManufacturer,
        fixes: flight.fixes.map((f) => [f.timestamp, f.latitude, f.longitude, f.pressureAltitude, f.gpsAltitude, f.valid]),
    }));
} else if (mode === 'score') {
    const { scoringRules, solver } = require('igc-xc-score');
    // A for..of loop would drop the generator's closing (optimal) value.
    const it = solver(flight, scoringRules.XContest, { trim: false });
    let step;
    do {
        step = it.next();
    } while (!step.done);
    const best = step.value;
    console.log(JSON.stringify({
        name: best.opt.scoring.name,
        closing: best.opt.scoring.closingDistanceFixed !== undefined || best.opt.scoring.closingDistanceRelative !== undefined,
        distance: best.scoreInfo.distance,
        score: best.score,
        optimal: best.optimal,
    }));
} else {
    console.error('usage: node check.js parse|score FILE');
    process.exit(2);
}
