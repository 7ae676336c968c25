#!/bin/sh
# Regenerates the .prj files that PROJ writes (needs proj-bin's projinfo):
#   sh make.sh            (in tests/data/prj)
# utm17n_wkt2.prj          WGS 84 / UTM zone 17N, WKT 2 (2019), one line
# utm17n_long.prj          the same with the long keywords WKT 2 allows
#                          (PROJECTEDCRS, BASEGEOGRAPHICCRS, ...)
# utm17n_navd88_wkt1.prj   UTM 17N + NAVD88 height, WKT 1 as GDAL writes it
#                          (COMPD_CS)
# utm17n_navd88_wkt2.prj   the same in WKT 2, indented (COMPOUNDCRS)
# nad27_navd88_wkt2.prj    NAD27 + NAVD88 height, WKT 2: degrees
# ntf_paris_wkt2.prj       NTF (Paris), grads from the Paris meridian, WKT 2
# nzgd_bound_wkt2.prj      NZGD2000 / NZTM bound to WGS 84 (BOUNDCRS)
# clarke_bound_wkt2.prj    degrees on Clarke 1866 with a shift to WGS 84,
#                          bound (BOUNDCRS)
# geocentric_wkt1.prj      WGS 84 geocentric, WKT 1 (GEOCCS)
# geocentric_wkt2.prj      the same in WKT 2 (GEODCRS on Cartesian axes)
# navd88_wkt2.prj          NAVD88 height alone, WKT 2 (VERTCRS)
# site_wkt1.prj            an engineering system of a site, WKT 1 (LOCAL_CS)
# rotated_wkt2.prj         a rotated pole on WGS 84, WKT 2 (a derived
#                          geographic system)
# colorado_bound_wkt2.prj  NAD83 / Colorado Central (ftUS) + NAVD88 height
#                          (ftUS), its horizontal part bound to WGS 84, WKT 2
#                          indented: 5.6 KB, more than 4096 bytes
# wgs84_wkt2.prj           WGS 84, WKT 2 indented: degrees on an ensemble
set -e
cd "$(dirname "$0")"
p() { projinfo -q "$@"; }
p EPSG:32617 -o WKT2_2019 --single-line > utm17n_wkt2.prj
sed -e 's/^PROJCRS\[/PROJECTEDCRS[/' -e 's/BASEGEOGCRS\[/BASEGEOGRAPHICCRS[/' \
  utm17n_wkt2.prj > utm17n_long.prj
p EPSG:32617+5703 -o WKT1_GDAL --single-line > utm17n_navd88_wkt1.prj
p EPSG:32617+5703 -o WKT2_2019 > utm17n_navd88_wkt2.prj
p EPSG:4267+5703 -o WKT2_2019 --single-line > nad27_navd88_wkt2.prj
p EPSG:4807 -o WKT2_2019 --single-line > ntf_paris_wkt2.prj
p EPSG:2193 -o WKT2_2019 --single-line --boundcrs-to-wgs84 > nzgd_bound_wkt2.prj
p '+proj=longlat +ellps=clrk66 +towgs84=-8,160,176 +no_defs +type=crs' -o WKT2_2019 \
  --single-line > clarke_bound_wkt2.prj
p EPSG:4978 -o WKT1_GDAL --single-line > geocentric_wkt1.prj
p EPSG:4978 -o WKT2_2019 --single-line > geocentric_wkt2.prj
p EPSG:5703 -o WKT2_2019 --single-line > navd88_wkt2.prj
p 'ENGCRS["Site",EDATUM["P1"],CS[Cartesian,2],AXIS["site east",east,ORDER[1]],AXIS["site north",north,ORDER[2]],LENGTHUNIT["metre",1.0]]' \
  -o WKT1_GDAL --single-line > site_wkt1.prj
p '+proj=ob_tran +o_proj=longlat +o_lon_p=0 +o_lat_p=37.5 +lon_0=357.5 +datum=WGS84 +type=crs' \
  -o WKT2_2019 --single-line > rotated_wkt2.prj
p EPSG:2232+6360 -o WKT2_2019 --boundcrs-to-wgs84 > colorado_bound_wkt2.prj
p EPSG:4326 -o WKT2_2019 > wgs84_wkt2.prj
