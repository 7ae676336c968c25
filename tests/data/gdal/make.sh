#!/bin/sh
# Regenerates the shapefiles GDAL writes (needs gdal-bin's ogr2ogr):
#   sh make.sh            (in tests/data/gdal)
# real.*   points with a Real field (GDAL's N 24,15: 4059.7 is written as
#          4059.699999999999818) and a Date field (a null date is written
#          as 00000000)
# latin.*  UTF-8 names (.cpg "UTF-8") that WindowsLatin1 holds
# cjk.*    UTF-8 names of which one WindowsLatin1 does not hold
# poland.* five points named in UTF-8 (.cpg "UTF-8"): Lodz, Gdansk and Gyor
#          in their own letters, which code page 1250 holds and 1252 does
#          not, and Krakow and Zurich, whose letters both hold alike
# poland1250.* the same in code page 1250 (.cpg "CP1250")
# mixed.*  UTF-8 names that no single-byte code page holds together (Lodz
#          and Moscow in their own letters)
# ivoire.* two square regions, one named in Latin-1 ("C\xf4te d'Ivoire"),
#          with dBASE's code page mark 0x57 and no .cpg
# equator.* two points on the equator, A at 10 E and B at 10.001 E
# along.*  a line along the equator, 10 E to 20 E
# east.*   the region Q from 200 to 210 of longitude, 10 to 20 of latitude
#          (longitudes of 0 to 360)
# utm18.*  three North Carolina counties of the shared data (Dare, Hyde,
#          Tyrrell) in metres of UTM zone 18N, without their .prj; the
#          shared data folder is GSB_SHARED_DATA, else ../shared/data beside
#          the tree
set -e
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
write_set() {
  printf '%s' "$2" > "$work/$1.csv"
  printf '%s\n' "$3" > "$work/$1.csvt"
  rm -f "$1".shp "$1".shx "$1".dbf "$1".cpg "$1".prj
  ogr2ogr -oo X_POSSIBLE_NAMES=X -oo Y_POSSIBLE_NAMES=Y -oo KEEP_GEOM_COLUMNS=NO \
    -lco ENCODING=UTF-8 "$1.shp" "$work/$1.csv"
}
write_set real 'NAME,X,Y,V,D
A,-80,35,4059.7,2000-02-29
B,-80.5,35.2,3000.25,
C,-79.5,34.9,0.1,1999-01-05
' '"String(10)","Real","Real","Real","Date"'
write_set latin 'NAME,X,Y
Zürich,8.54,47.37
Ærø,10.4,54.88
' '"String(10)","Real","Real"'
write_set cjk 'NAME,X,Y
Zürich,8.54,47.37
東京,139.69,35.69
' '"String(10)","Real","Real"'
poland='NAME,X,Y
Łódź,19.45,51.77
Gdańsk,18.65,54.35
Győr,17.63,47.68
Kraków,19.94,50.06
Zürich,8.54,47.37
'
write_set poland "$poland" '"String(10)","Real","Real"'
printf '%s' "$poland" > "$work/poland1250.csv"
printf '%s\n' '"String(10)","Real","Real"' > "$work/poland1250.csvt"
rm -f poland1250.shp poland1250.shx poland1250.dbf poland1250.cpg poland1250.prj
ogr2ogr -oo X_POSSIBLE_NAMES=X -oo Y_POSSIBLE_NAMES=Y -oo KEEP_GEOM_COLUMNS=NO \
  -lco ENCODING=CP1250 poland1250.shp "$work/poland1250.csv"
write_set mixed 'NAME,X,Y
Łódź,19.45,51.77
Москва,37.62,55.75
' '"String(10)","Real","Real"'
rm -f ivoire.shp ivoire.shx ivoire.dbf ivoire.cpg ivoire.prj
printf '%s\n' 'WKT,NAME' \
  '"POLYGON((-6 7,-4 7,-4 8,-6 8,-6 7))",Côte d'"'"'Ivoire' \
  '"POLYGON((-3 7,-1 7,-1 8,-3 8,-3 7))",Ghana' > "$work/ivoire.csv"
printf '%s\n' '"WKT","String(16)"' > "$work/ivoire.csvt"
ogr2ogr -oo KEEP_GEOM_COLUMNS=NO -nlt POLYGON -lco ENCODING=LDID/87 ivoire.shp "$work/ivoire.csv"
write_wkt() {
  rm -f "$1".shp "$1".shx "$1".dbf "$1".cpg "$1".prj
  printf '%s\n' 'WKT,NAME' "$3" > "$work/$1.csv"
  printf '%s\n' '"WKT","String(8)"' > "$work/$1.csvt"
  ogr2ogr -oo KEEP_GEOM_COLUMNS=NO -nlt "$2" "$1.shp" "$work/$1.csv"
  rm -f "$1".cpg "$1".prj
}
write_wkt equator POINT '"POINT(10 0)",A
"POINT(10.001 0)",B'
write_wkt along LINESTRING '"LINESTRING(10 0,15 0,20 0)",L'
write_wkt east POLYGON '"POLYGON((200 10,210 10,210 20,200 20,200 10))",Q'
shared=${GSB_SHARED_DATA:-../../../../shared/data}
rm -f utm18.shp utm18.shx utm18.dbf utm18.cpg utm18.prj
ogr2ogr -t_srs EPSG:32618 -sql "SELECT NAME FROM nc WHERE NAME IN ('Dare', 'Hyde', 'Tyrrell')" \
  utm18.shp "$shared/nc/nc.shp"
rm -f utm18.cpg utm18.prj
