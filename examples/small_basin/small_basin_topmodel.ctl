# Example basin for halvovcz, the TOPMODEL program: the basin, weather,
# forcing, evapotranspiration, snow, interception and routing of
# small_basin.ctl, with the TOPMODEL soil model and the infiltration model in
# place of the layered soil (scripts/run-example.sh runs both programs).
#
# A valley of 80 x 60 cells of 100 m draining to the south,
# three subbasins (two headwaters, 1 and 2, above the outlet subbasin 3),
# four land uses, two soils, and one year (2003) of daily weather at three
# stations (temperature, precipitation, wind speed, air humidity, vapour
# pressure, sunshine duration, air pressure) and at a regular mesh of twelve
# radiation stations (global radiation), interpolated onto the grid every
# day. The gauges' precipitation is corrected for wind and snow undercatch,
# and the direct radiation for slope, aspect and terrain shading. The grids
# and station files are written by scripts/make-example.py;
# scripts/run-example.sh runs the basin.
#
# Outputs go to the folder named by $out (relative to the working folder).

$set $out = output_topmodel/
$set $step = 1440

[output_interval]
24      progress interval [h]: one progress line per sub-model and day
0       warnings about cells without a station in reach (0: off)
1       unit of the routed discharge: 1 m3/s (0 mm per step)
0       minutes from the hour of the data to the end of its step (hour 24 ends the day)
DefaultOutputDirectory = $out
WriteAsciiGrids = 1

[output_list]
# the number of subbasins whose statistics are listed, then their codes
3
1
2
3

[coordinates]
48.5    latitude [deg]
9.5     longitude [deg]
15.0    reference meridian of the time zone [deg]
1.0     shift of the data time to local time [h]

[meteo_data_count]
8

[meteo_names]
temperature
precipitation
wind_speed
air_humidity
vapor_pressure
global_radiation
sunshine_duration
air_pressure

[model_time]
24      start hour
1       start day
1       start month
2003    start year
24      end hour
31      end day
12      end month
2003    end year

[zone_grid]
zone.asc

[elevation_model]
dem.asc

[standard_grids]
11      standard grids
landuse.asc   landuse             fillcode = 0
soil.asc      soil_types          fillcode = 0
zone.asc      zonegrid_soilmodel  fillcode = 0
albedo.asc            albedo            fillcode = 0  readcode = 0  defaultValue = 0.2
leaf_area_index1.asc  leaf_area_index1  fillcode = 0  readcode = 0  defaultValue = 0  writecode = 73
# topographic index ln(a / tan(slope)) of the cells, written by make-example.py
topo_index.asc        topographic_faktor  fillcode = 0
# relative soil storage of the root zone at the start (share of the field
# capacity): as the example's year ends (scripts/make-example.py
# --start-state); the default, full, where a cell has none
soil_storage.asc      soil_storage      fillcode = 0  readcode = 1  writecode = 3  defaultValue = 1.0
# the forest's leaf-out (the forcing summed since 1 February and the day it
# leafed out, -1: not yet), the root depth from which the next day's root
# zone is adapted, and the root zone's store of plant-available water [mm],
# which the roots' growth changes day by day: as the example's year ends,
# written at the end of the run for a run that goes on from it
SumOfForcingUnits1_topmodel.asc  SumOfForcingUnits1  fillcode = 0  readcode = 1  writecode = 3  defaultValue = 0
Pheno_start1_topmodel.asc        Pheno_start1        fillcode = 0  readcode = 1  writecode = 3  defaultValue = -1
root_depth1.asc  root_depth1  fillcode = 0  readcode = 1  writecode = 3  defaultValue = 0
available_soil_moisture.asc  available_soil_moisture  fillcode = 0  readcode = 1  writecode = 3

[variable_grids]
0       variable grids

[region_transition_distance]
2000    distance over which the weights of neighbouring regions blend [m]

[landuse_table]
# Vegetation through the year: values at fixpoint days, linear in between.
# Spring fixpoints come later and autumn ones earlier with altitude (AltDep,
# days per metre above 400 m). The deciduous forest leafs out when the
# forcing of the spring days (from 1 February on, base 0 deg C) passes F*;
# its full leaf follows 40 days later; its state is reset in late November.
4       land uses (the fourth: open water, the lake's cells)
1 forest { method = DynamicPhenology_1; JulDays = 1 -1 40 280 320;
  F* = 120; DP1_t1_dorm = 32; DP1_T_Bf = 0; JDReset_TStart = 330; maxStartJDforDP1 = 160;
  Albedo = 0.12 0.12 0.16 0.15 0.12; rsc = 150 150 65 80 150; LAI = 1.5 1.5 6 5.5 1.5;
  Z0 = 1.2 1.2 1.6 1.6 1.2; VCF = 0.7 0.7 0.95 0.95 0.7; RootDepth = 1.2 1.2 1.4 1.4 1.2;
  AltDep = 0 0 0 -0.015 0; rs_interception = 20 20 15 15 20; rs_evaporation = 300 300 300 300 300;
  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;
}
2 grassland { method = VariableDayCount; JulDays = 1 90 140 250 320;
  Albedo = 0.2 0.2 0.23 0.22 0.2; rsc = 120 90 55 65 120; LAI = 1 1.5 4.5 3.5 1;
  Z0 = 0.02 0.02 0.1 0.06 0.02; VCF = 0.7 0.75 0.95 0.9 0.7; RootDepth = 0.3 0.35 0.5 0.5 0.3;
  AltDep = 0 0.02 0.02 -0.015 0; StartVegetationPeriodForBalance = 2; StopVegetationPeriodForBalance = 4;
  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;
}
3 arable { method = VariableDayCount; JulDays = 1 100 165 200 225;
  Albedo = 0.18 0.18 0.22 0.2 0.18; rsc = 200 150 50 80 200; LAI = 0.2 0.3 5 3.5 0.2;
  Z0 = 0.01 0.01 0.15 0.15 0.01; VCF = 0.1 0.2 0.95 0.8 0.1; RootDepth = 0.2 0.2 0.9 0.9 0.2;
  AltDep = 0 0.03 0.03 0.02 0; RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;
  SoilTillage = 100 280;
}
4 open_water { method = VariableDayCount; JulDays = 1 100 165 200 225; Albedo = 0.08 0.08 0.08 0.08 0.08;
  rsc = 0 0 0 0 0; LAI = 0 0 0 0 0; Z0 = 0.001 0.001 0.001 0.001 0.001; VCF = 0 0 0 0 0; AltDep = 0 0 0 0 0;
  RootDepth = 0.1 0.1 0.1 0.1 0.1; rs_evaporation = 100 100 100 100 100; RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; }

[soil_table]
2       soil types
1 loam { method = MultipleHorizons; layers = 2 4 6;
  ksat = 5e-6 3e-6 1e-6; theta_sat = 0.45 0.42 0.4; theta_res = 0.06 0.05 0.05;
  alpha = 1.2 1.0 0.9; Par_n = 1.4 1.35 1.3; thickness = 0.2 0.3 0.5;
  FCap = 28; mSB = 40; ksat_topmodel = 2e-7; suction = 250;
}
2 sandy_loam { method = MultipleHorizons; layers = 2 4 6;
  ksat = 2e-5 1e-5 5e-6; theta_sat = 0.41 0.39 0.37; theta_res = 0.04 0.04 0.03;
  alpha = 2.5 2.2 2.0; Par_n = 1.6 1.55 1.5; thickness = 0.2 0.3 0.5;
  FCap = 20; mSB = 36; ksat_topmodel = 8e-7; suction = 120;
}

# --- meteorological inputs ------------------------------------------------------

[temperature]
10              interpolation method: elevation regression fitted to the station values every day
temperature.dat station file
1000 2000 100 0 50      lower and upper inversion [m] (both above the basin), tolerance [m], no overlap, stations less than 50 m apart in altitude count as one
temperature.asc result grid
73              write code: monthly means (_YYYYMM.mit) and the last day's grid
1.0             scaling factor
temperature.sta 2001   statistics file and code (mean of every subbasin, every step)
999             values beyond +-999 are missing
2               inverse-distance weight
0.5             share of inverse distance (method 3 only)
50000           search radius [m]
0               slope of the anisotropy axis [deg]
1               anisotropy b/a (1: none)
-60             lower limit [deg C]
-60             replacement below it
60              upper limit [deg C]
60              replacement above it
0               no climate scenario

[precipitation]
1               interpolation method: inverse distance
precipitation.dat station file
none            regression file (not used by inverse distance)
precipitation.asc result grid
33              write code: monthly sums (_YYYYMM.sum) and the last day's grid
1.0             scaling factor
precipitation.sta 2001 statistics file and code (mean of every subbasin, every step)
999             values beyond +-999 are missing
2               inverse-distance weight
0.5             share of inverse distance (method 3 only)
50000           search radius [m]
0               slope of the anisotropy axis [deg]
1               anisotropy b/a (1: none)
0               lower limit [mm]
0               replacement below it
500             upper limit [mm]
500             replacement above it
0               no climate scenario

[wind_speed]
4               interpolation method: nearest station
wind_speed.dat  station file
none            regression file (not used)
wind_speed.asc  result grid
0               write code of the result grid (0: not written)
1.0             scaling factor
wind_speed.sta 2001     statistics file and code (mean of every subbasin, every step)
9999            values beyond +-9999 are missing
2               inverse-distance weight
0.5             share of inverse distance (method 3 only)
50000           search radius [m]
0               slope of the anisotropy axis [deg]
1               anisotropy b/a (1: none)
0               lower limit [m/s]
0               replacement below it
60              upper limit [m/s]
60              replacement above it
0               no climate scenario

[air_humidity]
1               interpolation method: inverse distance
air_humidity.dat        station file
none            regression file (not used)
air_humidity.asc        result grid
0               write code of the result grid (0: not written)
1.0             scaling factor
air_humidity.sta 2001   statistics file and code (mean of every subbasin, every step)
9999            values beyond +-9999 are missing
2               inverse-distance weight
0.5             share of inverse distance (method 3 only)
50000           search radius [m]
0               slope of the anisotropy axis [deg]
1               anisotropy b/a (1: none)
0               lower limit [-] (the relative humidity is a fraction, 0 to 1)
0               replacement below it
100             upper limit [-]: above every fraction, so that percent is refused, not clipped
100             replacement above it
0               no climate scenario

[vapor_pressure]
1               interpolation method: inverse distance
vapor_pressure.dat      station file
none            regression file (not used)
vapor_pressure.asc      result grid
0               write code of the result grid (0: not written)
1.0             scaling factor
vapor_pressure.sta 2001 statistics file and code (mean of every subbasin, every step)
9999            values beyond +-9999 are missing
2               inverse-distance weight
0.5             share of inverse distance (method 3 only)
50000           search radius [m]
0               slope of the anisotropy axis [deg]
1               anisotropy b/a (1: none)
0               lower limit [hPa]
0               replacement below it
100             upper limit [hPa]
100             replacement above it
0               no climate scenario

[global_radiation]
7               interpolation method: bicubic spline across the mesh of radiation stations
global_radiation.dat    station file
none            regression file (not used)
global_radiation.asc    result grid
73              write code: monthly means (_YYYYMM.mit) and the last day's grid
1.0             scaling factor
global_radiation.sta 2001 statistics file and code (mean of every subbasin, every step)
9999            values beyond +-9999 are missing
2               inverse-distance weight
0.5             share of inverse distance (method 3 only)
50000           search radius [m]
0               slope of the anisotropy axis [deg]
1               anisotropy b/a (1: none)
0               lower limit [Wh/m2]
0               replacement below it
15000           upper limit [Wh/m2]
15000           replacement above it
0               no climate scenario

[sunshine_duration]
4               interpolation method: nearest station
sunshine_duration.dat   station file
none            regression file (not used)
sunshine_duration.asc   result grid
0               write code of the result grid (0: not written)
1.0             scaling factor
sunshine_duration.sta 2001 statistics file and code (mean of every subbasin, every step)
9999            values beyond +-9999 are missing
2               inverse-distance weight
0.5             share of inverse distance (method 3 only)
50000           search radius [m]
0               slope of the anisotropy axis [deg]
1               anisotropy b/a (1: none)
0               lower limit [-]
0               replacement below it
1               upper limit [-] (relative sunshine: hours of sunshine per hour of daylight)
1               replacement above it
0               no climate scenario

[air_pressure]
12              interpolation method: nearest station with lapse rate
air_pressure.dat        station file
-0.112          lapse rate [hPa/m], no inversion
air_pressure.asc        result grid
0               write code of the result grid (0: not written)
1.0             scaling factor
air_pressure.sta 2001   statistics file and code (mean of every subbasin, every step)
9999            values beyond +-9999 are missing
2               inverse-distance weight
0.5             share of inverse distance (method 3 only)
50000           search radius [m]
0               slope of the anisotropy axis [deg]
1               anisotropy b/a (1: none)
500             lower limit [hPa]
500             replacement below it
1100            upper limit [hPa]
1100            replacement above it
0               no climate scenario

[substance_transport]
0               no tracers

[precipitation_correction]
1               correct the gauges' undercatch (0: no correction)
0.5             threshold temperature [deg C]: rain above, snow at or below
1.05            rain: constant of the catch factor
0.015           rain: increase of the factor per m/s of wind [s/m]
1.2             snow: constant of the catch factor
0.08            snow: increase of the factor per m/s of wind [s/m]

[RegionalSuperposition]
0               off
$step           time interval [min]

# --- sub-models -----------------------------------------------------------------
# Each section starts with the flow control parameter (0: off) and the time
# interval in minutes; each sub-model reads the rest of its section itself.

[radiation_correction]
1               flow control
$step           time interval [min]
1               method: slope, aspect and terrain shading, no temperature correction (it weights by the relative sunshine duration)
corr_temperature.asc    file name of the corrected temperature (methods 2 and 4)
0               its write code
0.0             scaling of the temperature correction [K] (methods 2 and 4)
radiation_correction.asc        file name of the ratio of the slope's to the flat surface's direct radiation
73              write code: monthly means (_YYYYMM.mit) and the last day's grid
shadow.asc      file name of the terrain shadow
0               its write code (0: not written)
1               computed every step
24              sub-steps per step: the sun's position every hour

[evapotranspiration]
1               flow control
$step           time interval [min]
1               method: Penman-Monteith per vegetation layer (2 Hamon, 3 Wendling, 4 Haude)
1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 1.0 monthly factors of Hamon (January to December)
0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22 monthly factors of Haude [mm/hPa]
1.0             coast factor of Wendling
etp.asc         file name of the potential transpiration grids (etp_Layer_1.asc for layer 1)
33              write code: monthly sums (_YYYYMM.sum) and the last day's grid
etp.sta 2001    statistics file and code of the potential transpiration and soil evaporation (every subbasin, every step)
etr.asc         file name of the real transpiration grids
0               its write code
etr.sta 0       statistics file and code of the real transpiration (0: none)
evap.asc        file name of the potential soil evaporation grid
0               its write code
evap.sta 2001   statistics file and code of the potential soil evaporation
evar.asc        file name of the real soil evaporation grid
0               its write code
evar.sta 0      statistics file and code of the real soil evaporation
evrs.asc        file name of the snow evaporation grid
0               its write code
evrs.sta 0      statistics file and code of the snow evaporation
eip.asc         file name of the potential interception evaporation grids
0               its write code
eip.sta 2001    statistics file and code of the potential interception evaporation
rgex.sta 2001   statistics file and code of the slope-corrected global radiation
0.23 0.43 0.34 0.0      global radiation from relative sunshine s: r0 + r1 s + r2 s^2 + r3 s^3 (r0: diffuse fraction)
0.072 -0.808 1.749 -0.239       relative sunshine from relative radiation K: CS0 + CS1 K + CS2 K^2 + CS3 K^3
0.70 0.05       clear-sky transmissivity: mean and annual amplitude
3000            height scale of the daily temperature amplitude [m]
5 6 8 9 10 10 11 10 9 8 6 5     daily temperature amplitude of each month [K]
0.5 0.0         share of the amplitude added by day, its annual variability
cloudiness.sta 2001     statistics file and code of the cloudiness
HamonCorrectionOpenWater = 1.0

[snow_model]
1               flow control
$step           time interval [min]
4               method for snow model: rain-on-snow melt with the measured vapour pressure on days with rain, else the seasonal temperature index
1.0             transzone for snow model: half width of the rain/snow transition [K]
0.5             T0R for snow model: rain/snow threshold temperature [deg C]
0.0             T0 for snow model: threshold temperature of melt [deg C]
0.1             CWH for snow model: liquid water the snow can hold [share of the snow]
0.8             CRFR for snow model: refreezing coefficient [-]
2.5             C0 for snow model: degree-day factor [mm/(deg C d)]
0.25            C1 for snow model: melt factor without wind [mm/(deg C d)]
0.1             C2 for snow model: melt factor per m/s of wind [mm s/(m deg C d)]
0.01            z0 for snow model: roughness length of the snow surface [m]
1.5             RMFMIN for snow model: seasonal melt factor in midwinter [mm/(deg C d)]
3.5             RMFMAX for snow model: seasonal melt factor in midsummer [mm/(deg C d)]
0.45            ALBsnow_min for snow model: albedo of old snow [-]
0.9             ALBsnow_max for snow model: albedo of fresh snow [-]
rain_fraction.asc   name of the rain grid
0                   its write code (0: not written)
p_rain.sta 4001     name and code of the rain statistics (4001: every subbasin, summed per day)
snow_fraction.asc   name of the snowfall grid
0                   its write code
p_snow.sta 4001     name and code of the snowfall statistics
snow_days_topmodel.asc     name of the snow-cover days grid
3                   its write code: at the end of the run (the start state of a continued run)
snow_days.sta 2001  name and code of the snow-cover days statistics (2001: every subbasin, daily mean)
snow_age_topmodel.asc      name of the snow age grid
3                   its write code: at the end of the run (the start state of a continued run)
snow_age.sta 2001   name and code of the snow age statistics
albedo.sta 2001     name and code of the albedo statistics
snow_outflow.asc    name of the grid of water leaving the snow cover
0                   its write code
snow_outflow.sta 4001   name and code of its statistics
snow_melt.asc       name of the grid of melt water leaving the snow cover
0                   its write code
snow_melt.sta 4001  name and code of its statistics
snow_solid_topmodel.asc    name of the solid snow storage grid
3                   its write code: at the end of the run (the start state of a continued run)
snow_liquid_topmodel.asc   name of the liquid snow storage grid
3                   its write code: at the end of the run (the start state of a continued run)
snow_storage.sta 2001   name and code of the total snow storage statistics
snow_storage_topmodel.asc  name of the total snow storage grid
6                   its write code (6: written at the end of every month, snow_YYYYMMDD.HHH)
1               read the storage grids: the snow cover the year ends with (scripts/make-example.py --start-state)
# The energy-balance and slide methods 5 to 14 go on with the snow pack and
# surface temperature grids, the slide grids, the slide and long-wave
# parameters and an optional energy-balance scaling; they need a cloudiness
# input (methods 5, 6, 7, 11), slide fractions and slopes (6 to 9, 12, 14) or
# a deposition index (7, 9, 10, 11, 13, 14).

[interception_model]
1               flow control
$step           time interval [min]
1               method: after the snow model, evaporation up to the potential transpiration
throughfall.asc file name of the throughfall grids
0               write code of the throughfall grids
throughfall.sta 2001  statistics file and code of the throughfall
ei.asc          file name of the interception evaporation grids
0               write code of the interception evaporation grids
ei.sta 2001     statistics file and code of the interception evaporation
is_topmodel.asc file name of the interception storage grids
3               write code of the interception storage grids: at the end of the run
is.sta 2001     statistics file and code of the interception storage
0.3             interception capacity per unit of leaf area index [mm] where the land-use table gives none
1               read the storage grids: the canopy's water and snow at the year's end (scripts/make-example.py --start-state)

# The TOPMODEL soil model: one mean saturation deficit per subbasin, spread
# over its cells by the topographic index; a root-zone storage, a drainage
# storage and an interflow storage per cell; linear storages for direct flow
# and slow baseflow per subbasin. The start is steady: the subbasins start
# with the mean deficits they end the year with (SDini times their mean field
# capacity of 166, 175 and 65 mm: 75, 79 and 71 mm) and with the slow
# baseflow they end it with, the root zone full; at these deficits Tkorr
# gives 0.9, 0.7 and 0.7 mm of baseflow a day (exp(ln(6e7 dt Tkorr) - mean
# topographic index 7.08, 7.08, 8.22) exp(-deficit / m)), which falls by
# about 4 % a day through the dry first days.
[soil_model]
1               flow control
$step           time interval [min]
2               method: with the slow baseflow storage
sd.asc          name of the saturation deficit grid [mm]
33              its write code: monthly sums and the last day's grid
suz.asc         name of the drainage storage grid [mm]
3               its write code: at the end of the run
sif.asc         name of the interflow storage grid [mm]
3               its write code: at the end of the run
sbia.asc        name of the inactive soil moisture grid
3               its write code: at the end of the run
nfkia.asc       name of the inactive field capacity grid
3               its write code: at the end of the run
ssp.asc         name of the saturated share grid
3               its write code: at the end of the run
qd.asc          name of the direct flow grid [mm]
10              its write code: the sum over the run
qi.asc          name of the interflow grid [mm]
10              its write code: the sum over the run
peakflow.asc    name of the peak flow grid (written at the end)
qd.sta 4001     statistics file and code of the direct flow
qi.sta 4001     statistics file and code of the interflow plus fast and slow baseflow
qb.sta 4001     statistics file and code of the fast plus slow baseflow
qbb.sta 4001    statistics file and code of the slow baseflow
qg.sta 4001     statistics file and code of the total runoff
sb.sta 2001     statistics file and code of the soil storage
suz.sta 2001    statistics file and code of the drainage storage
sif.sta 2001    statistics file and code of the interflow storage
sd.sta 2001     statistics file and code of the saturation deficit
1     3         subbasin codes: the first and the last one (2 takes the values of 1)
0.02  0.025     m: recession of the transmissivity with the deficit [m]
5e-7  5e-7      Tkorr: transmissivity scaling [-]
1.0   1.0       Kkorr: conductivity scaling of the drainage [-]
12    18        k_ELS_QD: storage constant of the direct flow [h]
20    20        SHmax: interflow storage capacity [mm]
48    60        k_ELS_QI: storage constant of the interflow [h]
500   600       k_ELS_QBB: storage constant of the slow baseflow [h]
0.01  0.01      alpha: slow-baseflow recharge at saturation [mm/h]
0.02  0.04      QBBini: slow baseflow at the start [mm per step]
0     0         SUZini: interflow storage at the start [mm]
0.45  1.1       SDini: saturation deficit at the start [in field capacities; above 1 the saturated zone starts below the roots]
5     5         Pgrenz: input above which water bypasses the soil [mm/h]
1.0   1.0       Rrueck: share of the drainable root-zone pores [-]
0.3   0.3       QDsnow: share of snowmelt that runs off directly [-]
1               start state: read the state grids and storage_content.txt (scripts/make-example.py --start-state)
storage_content.txt     storage content file (written at the end of the run)

# Infiltration excess after Green and Ampt on the water input that reaches
# the soil; a fifth of the excess seeps through macropores.
[infiltration_model]
1               switch: 1 on
$step           time interval [min]
infex.asc       name of the infiltration excess grid [mm]
10              its write code: the sum over the run
infex.sta 4001  statistics file and code of the infiltration excess
saturated.asc   name of the saturation marker grid
3               its write code: at the end of the run (read back with the soil's state)
0.2             share of the excess that seeps through macropores [-]

# The river network: subbasins 1 (west) and 2 (east) drain through their
# channels to the outlet subbasin 3. Every line between the time interval and
# the descriptions counts; the descriptions end at the first line without a
# routing keyword.
[routing_model]
1               flow control
$step           time interval [min]
1.0 10000.0 20 4     specific discharges of the tables from/to [l/s/km2], table intervals, sub-intervals a step
routed_discharge.sta 2001   routed-discharge table and its statistics code
observed_discharge.dat      observed discharges (a synthetic gauge at the outlet, written by scripts/make-example.py)
1               column pairs that follow
3 1             subbasin 3 is column 1 of the observed discharges
0               steps before the goodness of fit starts
TG 3 (AE=33.98, AF=1.0)
OL 1 (kh=2.0, kv=10.0, Bm=3.0, Bv=30.0, Tm=1.0, Mm=30.0, Mv=15.0, I=0.02, L=3000.0, AE=12.51)
OL 2 (kh=2.0, kv=10.0, Bm=3.0, Bv=30.0, Tm=1.0, Mm=30.0, Mv=15.0, I=0.02, L=3500.0, AE=12.51)

[special_output]
0               flow control
$step           time interval [min]

[data_assimilation]
0               flow control
$step           time interval [min]
