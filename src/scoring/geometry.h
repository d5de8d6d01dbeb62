#pragma once
// Distances on the Earth.
namespace velmora {

// The geodesic on the WGS84 ellipsoid (Karney), metres.
double wgs84DistanceM(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg);
// Initial azimuth of that geodesic, degrees clockwise from north.
double wgs84AzimuthDeg(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg);

// The FCC flat-earth formula with its mean-latitude coefficients, kilometres: the distance the
// XContest free-distance rules are computed with (as igc-xc-score does, without the
// antimeridian wrap).
double xcDistanceKm(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg);

}  // namespace velmora
