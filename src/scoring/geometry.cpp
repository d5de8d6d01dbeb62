#include "geometry.h"

#include <GeographicLib/Geodesic.hpp>

#include <cmath>

namespace velmora {

double wgs84DistanceM(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg)
{
    double s12 = 0;
    GeographicLib::Geodesic::WGS84().Inverse(lat1Deg, lon1Deg, lat2Deg, lon2Deg, s12);
    return s12;
}

double wgs84AzimuthDeg(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg)
{
    double azi1 = 0, azi2 = 0;
    GeographicLib::Geodesic::WGS84().Inverse(lat1Deg, lon1Deg, lat2Deg, lon2Deg, azi1, azi2);
    return azi1;
}

double xcDistanceKm(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg)
{
    const double df = lat2Deg - lat1Deg;
    const double dg = lon2Deg - lon1Deg;
    const double fm = ((lat1Deg + lat2Deg) / 2) / (180 / M_PI);
    const double cosfm = std::cos(fm);
    const double cos2fm = 2 * cosfm * cosfm - 1;
    const double cos3fm = cosfm * (2 * cos2fm - 1);
    const double cos4fm = 2 * cos2fm * cos2fm - 1;
    const double cos5fm = 2 * cos2fm * cos3fm - cosfm;
    const double k1 = 111.13209 - 0.566605 * cos2fm + 0.00120 * cos4fm;
    const double k2 = 111.41513 * cosfm - 0.09455 * cos3fm + 0.00012 * cos5fm;
    return std::sqrt((k1 * df) * (k1 * df) + (k2 * dg) * (k2 * dg));
}

}  // namespace velmora
