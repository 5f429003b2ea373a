# Example basin: a valley of 80 x 60 cells of 100 m draining to the south,
# three subbasins (two headwaters, 1 and 2, above the outlet subbasin 3),
# four land uses, two soils, and one year (2003) of daily weather at three
# stations (temperature, precipitation, wind speed, air humidity, vapour
# pressure, sunshine duration, air pressure) and at a regular mesh of twelve
# radiation stations (global radiation), interpolated onto the grid every
# day. The gauges' precipitation is corrected for wind and snow undercatch,
# and the direct radiation for slope, aspect and terrain shading. The grids
# and station files are written by scripts/make-example.py;
# scripts/run-example.sh runs the basin. The year starts from the state its
# own year leaves behind (the soil columns, both aquifer layers, the lake and
# the channels), stored with the example by make-example.py --start-state.
#
# Outputs go to the folder named by $out (relative to the working folder).

$set $out = output/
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
28       standard grids
landuse.asc   landuse             fillcode = 0
# entry of the irrigation table per cell (0: not irrigated)
irrigation.asc  irrigation_codes  fillcode = 0
soil.asc      soil_types          fillcode = 0
zone.asc      zonegrid_soilmodel  fillcode = 0
# lake 1 (cells marked 1, the lake of reservoir 1) and the water a cell can
# hold above its ground [m]: up to the lake surface on the lake cells
lake_codes.asc   lake_codes           fillcode = 0
max_ponding.asc  max_ponding_storage  fillcode = 0
# albedo and leaf area of the land uses, made here and kept current from the
# land-use table every day; the leaf area index is written as monthly means
# (leaf_area_index1_YYYYMM.mit) and as the last day's grid
albedo.asc            albedo            fillcode = 0  readcode = 0  defaultValue = 0.2
leaf_area_index1.asc  leaf_area_index1  fillcode = 0  readcode = 0  defaultValue = 0  writecode = 73
# groundwater aquifers: layer 1 is the soil profile (its thickness is taken
# from the soil table), layer 2 a 20 m deep aquifer below it whose head is
# held 3 m below the surface along the outlet row; no boundary inflow. The
# leakage factor between them (gw_kolmation_1.asc) lets up to 86 mm a day
# rise into the valley soils (the head difference counts up to 1 m), as much
# as the aquifer brings there, so its heads stay near the ground; the lake's
# bed is sealed (a tenth of that)
aquifer_thickness_1    aquifer_thickness_1    fillcode = 0  readcode = 0  defaultValue = 1
gw_k_x_1               gw_k_x_1               fillcode = 0  readcode = 0  defaultValue = 1e-5
gw_k_y_1               gw_k_y_1               fillcode = 0  readcode = 0  defaultValue = 1e-5
gw_storage_coeff_1     gw_storage_coeff_1     fillcode = 0  readcode = 0  defaultValue = 0.1
gw_boundary_fix_h_1    gw_boundary_fix_h_1    fillcode = 0  readcode = 0  defaultValue = -9999
gw_boundary_fix_q_1    gw_boundary_fix_q_1    fillcode = 0  readcode = 0  defaultValue = -9999
gw_kolmation_1.asc     gw_kolmation_1         fillcode = 0
aquifer_thickness_2    aquifer_thickness_2    fillcode = 0  readcode = 0  defaultValue = 20
gw_k_x_2               gw_k_x_2               fillcode = 0  readcode = 0  defaultValue = 1e-4
gw_k_y_2               gw_k_y_2               fillcode = 0  readcode = 0  defaultValue = 1e-4
gw_storage_coeff_2     gw_storage_coeff_2     fillcode = 0  readcode = 0  defaultValue = 0.05
gw_fixed_head_2.asc    gw_boundary_fix_h_2    fillcode = 0
gw_boundary_fix_q_2    gw_boundary_fix_q_2    fillcode = 0  readcode = 0  defaultValue = -9999
# water standing on the surface for the silting-up model; surface routing
# keeps in it the water still running over the slopes at the end of a step,
# which runs onto the cells below in the next: as the example's year ends,
# written at the end of the run for a run that goes on from it
surfstor.asc          SurfStorSiltingUp fillcode = 0  readcode = 1  writecode = 3  defaultValue = 0
# the river on the valley floor (columns 40 and 41): depth and width [m] make
# these cells river cells for surface routing and for the soil, which gives
# them its groundwater through the river bed (leakage factor [1/s], sealed in
# the lake: kolmation.asc); no river links: the rivers give the soil no water
river_depth.asc       river_depth       fillcode = 0
river_width.asc       river_width       fillcode = 0
river_links.asc       river_links       fillcode = 0
kolmation.asc         kolmation         fillcode = 0
# the forest's leaf-out: the forcing summed since 1 February and the day it
# leafed out (-1: not yet), as the year ends (after the reset of late
# November); written at the end of the run for a run that goes on from it
SumOfForcingUnits1.asc  SumOfForcingUnits1  fillcode = 0  readcode = 1  writecode = 3  defaultValue = 0
Pheno_start1.asc        Pheno_start1        fillcode = 0  readcode = 1  writecode = 3  defaultValue = -1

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
}
2 sandy_loam { method = MultipleHorizons; layers = 2 4 6;
  ksat = 2e-5 1e-5 5e-6; theta_sat = 0.41 0.39 0.37; theta_res = 0.04 0.04 0.03;
  alpha = 2.5 2.2 2.0; Par_n = 1.6 1.55 1.5; thickness = 0.2 0.3 0.5;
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
snow_days.asc       name of the snow-cover days grid
3                   its write code: at the end of the run (the start state of a continued run)
snow_days.sta 2001  name and code of the snow-cover days statistics (2001: every subbasin, daily mean)
snow_age.asc        name of the snow age grid
3                   its write code: at the end of the run (the start state of a continued run)
snow_age.sta 2001   name and code of the snow age statistics
albedo.sta 2001     name and code of the albedo statistics
snow_outflow.asc    name of the grid of water leaving the snow cover
0                   its write code
snow_outflow.sta 4001   name and code of its statistics
snow_melt.asc       name of the grid of melt water leaving the snow cover
0                   its write code
snow_melt.sta 4001  name and code of its statistics
snow_solid.asc      name of the solid snow storage grid
3                   its write code: at the end of the run (the start state of a continued run)
snow_liquid.asc     name of the liquid snow storage grid
3                   its write code: at the end of the run (the start state of a continued run)
snow_storage.sta 2001   name and code of the total snow storage statistics
snow_storage.asc    name of the total snow storage grid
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
21              method: snow held in the forest crowns before the snow model, evaporation up to the potential transpiration
throughfall.asc file name of the throughfall grids
0               write code of the throughfall grids
throughfall.sta 2001  statistics file and code of the throughfall
ei.asc          file name of the interception evaporation grids
0               write code of the interception evaporation grids
ei.sta 2001     statistics file and code of the interception evaporation
is.asc          file name of the interception storage grids
3               write code of the interception storage grids: at the end of the run
is.sta 2001     statistics file and code of the interception storage
0.3             interception capacity per unit of leaf area index [mm] where the land-use table gives none
1               read the storage grids: the canopy's water and snow at the year's end (scripts/make-example.py --start-state)
# Snow in the canopy: the forest (LAI 1.5 in winter, roughness 1.2 m) holds
# snow in its crowns, where it sublimates, melts and falls off; grassland and
# arable land (roughness below 0.5 m) let everything through.
scn_temperature.asc     name of the sub-canopy temperature grid
0                       its write code
scn_temperature.sta 0   name and code of its statistics
scn_rh.asc              name of the sub-canopy relative humidity grid
0                       its write code
scn_rh.sta 0            name and code of its statistics
scn_rad.asc             name of the sub-canopy short-wave radiation grid
0                       its write code
scn_rad.sta 0           name and code of its statistics
scn_wind.asc            name of the sub-canopy wind speed grid
0                       its write code
scn_wind.sta 0          name and code of its statistics
scn_load.asc            name of the canopy snow load grid
3                       its write code: at the end of the run
scn_load.sta 2001       name and code of its statistics
scn_age.asc             name of the canopy snow age grid
3                       its write code: at the end of the run
scn_age.sta 0           name and code of its statistics
scn_albedo.asc          name of the canopy snow albedo grid
3                       its write code: at the end of the run
scn_albedo.sta 0        name and code of its statistics
scn_sublimation.asc     name of the canopy snow sublimation grid
0                       its write code
scn_sublimation.sta 4001    name and code of its statistics
scn_unload.asc          name of the grid of snow falling from the canopy
0                       its write code
scn_unload.sta 4001     name and code of its statistics
scn_liquid.asc          name of the grid of liquid water leaving the canopy snow
0                       its write code
scn_liquid.sta 4001     name and code of its statistics
1.0             minimum summed LAI above which the crowns hold snow
0.5             minimum roughness length [m] above which the crowns hold snow
1.0             factor on the summed LAI for the snow in the crowns

# Sealing of tilled soil by rain: the arable land is tilled on days 100 and
# 280 of the year (SoilTillage in the land-use table); the energy of the rain
# that reaches bare soil lowers the infiltration capacity until a dry spell
# ends the rain event. Water beyond the capacity runs off directly.
[SiltingUpModel]
1               flow control
$step           time interval [min]
1               method: the built-in parameters of the capacity and its decay
silting_disposition.sta 2001    name and code of the statistics of the disposition (decay coefficient of the capacity)
silting_runoff.sta 4001         name and code of the statistics of the direct runoff of sealed soil
silting_disposition.asc name of the disposition grid
3               its write code: at the end of the run
rain_pause.asc  name of the rain-pause grid [d]
3               its write code: at the end of the run
kinetic_energy.asc      name of the grid of the rain energy of the current event [J/m2]
3               its write code: at the end of the run
tillage_time.asc        name of the grid of the days since the last tillage
3               its write code: at the end of the run
silting_runoff.asc      name of the direct-runoff grid [mm]
0               its write code (0: not written; the table above holds the runoff)
1       3       subbasin codes: the first and the last one (2 takes the values of 1)
2.0     2.0     minimum rain pause that ends a rain event [d]
1               read the four state grids: the sealing the year ends with (scripts/make-example.py --start-state)

[unsatzon_model]
1               flow control
$step           time interval [min]
2               method: finite differences with a fixed time step
1               exchange with rivers: the soil gives its groundwater to the river cells
1               ponding up to max_ponding_storage (only the lake cells hold water)
0               no tile drainage
0               no clay layer
1e-9            saturated conductivity of the clay layer [m/s] (not used)
1               groundwater layer of a computed start: (layers - 1) / 1 + 1, the deepest but one
soil_qdrain.sta   0     statistics file and code: drainage (off)
soil_gwstand.sta  2001  groundwater table [m, negative below the surface]
soil_gwn.sta      2001  groundwater recharge [mm]
soil_sb1.sta      2001  mean water content of the root zone [m3/m3]
soil_sb2.sta      2001  water in the soil column [mm]
soil_root.sta     0     root depth (off)
soil_infex.sta    2001  infiltration excess [mm]
soil_pond.sta     0     ponding (off)
soil_qd.sta       2001  direct flow [mm]
soil_qi.sta       2001  interflow [mm]
soil_qb.sta       2001  baseflow [mm]
soil_qg.sta       2001  total runoff [mm]
soil_gwin.sta     0     river infiltration (off)
soil_gwex.sta     0     river exfiltration (off)
soil_macro.sta    0     macropore infiltration (off)
soil_infilt.sta   2001  total infiltration [mm]
sb05.asc        mean water content of the root zone [m3/m3]
0               write code (0: not written)
sb1.asc         soil water content of the profile
3               write code: at the end of the run
root.asc        root depth
0               write code
theta.stack     water content of every layer
3               write code: at the end of the run
hhyd.stack      hydraulic heads of the layers
3               write code: at the end of the run
hgeo.stack      elevations of the layer bottoms
3               write code: at the end of the run (read back with the soil's state)
qbottom.stack   water fluxes through the layer bottoms
0               write code
gwstand.asc     groundwater table below the surface
3               write code: at the end of the run
gwtheta.asc     water content above the groundwater table
3               write code: at the end of the run
gwn.asc         groundwater recharge
33              write code: monthly sums and the grid at the end of the run
gwlevel.asc     layer of the groundwater table
3               write code: at the end of the run
qdrain.asc      drainage flow
0               write code
saturation.asc  saturation marker
0               write code
infex.asc       infiltration excess
0               write code
qd.asc          direct flow
0               write code
qi.asc          interflow
0               write code
deltagw.asc     baseflow
3               write code: at the end of the run
gwin.asc        river infiltration
0               write code
gwex.asc        river exfiltration
0               write code
pond.asc        ponding storage (the lake's water on its cells)
3               write code: at the end of the run
uprise.asc      capillary rise
0               write code
percol.asc      percolation
0               write code
macro.asc       macropore infiltration
0               write code
irrig.asc       irrigation amounts
0               write code
30 40           control cell (row column) of the point files; 0 0: none
soil_qbottom.txt   point file: fluxes through the layer bottoms
soil_theta.txt     point file: water contents
soil_hhyd.txt      point file: hydraulic heads
soil_other.txt     point file: other values of the cell
soil_etr.txt       point file: evapotranspiration per layer
soil_interflow.txt point file: interflow per layer
1       3       subbasin codes: the first and the last one (2 takes the values of 1)
2.0     1.5     kelsqd: storage constant of direct flow [h]
40      30      kelsqi: storage constant of interflow [h]
1.0     1.0     channel network density
500     400     kelsqlat: storage constant of baseflow [h]
1.0     1.0     QB-Red.Faktor: reduction of baseflow
0.5     0.5     SnowRunoff_fraction
1               start state: read from the files of the example (scripts/make-example.py --start-state)
soil_storage.txt  name of the storage content file

[heat_transfer]
1               heat transfer in the soil (freezing and thawing) on
1               method of heat transfer
0               (not used)
0               (not used)
12              temperature of the lower boundary at elevation 0 [deg C]
-0.007          its change with elevation [K/m]
800             heat capacity of the dry soil where the soil table gives none [J/(kg K)]
1500            density of the dry soil where the soil table gives none [kg/m3]
0.58            thermal conductivity of the dry soil where the soil table gives none [W/(m K)]
1e-10           conductivity of frozen soil where the soil table gives none [m/s]
0.5562          thermal conductivity of water [W/(m K)]
2.33            thermal conductivity of ice [W/(m K)]
4187            heat capacity of water [J/(kg K)]
1940            heat capacity of ice at -20 deg C [J/(kg K)]
2090            heat capacity of ice at 0 deg C [J/(kg K)]
334000          latent heat of fusion [J/kg]
1000            density of water [kg/m3]
1.22            freezing-curve factor
0.5             unfrozen share that marks the thaw depth
60              shortest heat sub-step [s]
1800            longest heat sub-step [s]
1               n-factor for freezing where the land use gives none
1               n-factor for thawing where the land use gives none
soil_temper.txt point file: soil temperatures of the control cell
soil_thaw.sta 2001      statistics file and code: thaw depth [m]
temper.stack    soil temperatures of the layers
3               write code: at the end of the run
thawdepth.asc   thaw depth
0               write code
se.stack        unfrozen share of the layers
0               write code

[unsatzon_tuning]
max_error = 1e-5
max_iterations = 100

[LayeredSnowModel]
0               layered snow off: the snow model keeps its own snow cover

# The surface water of the slopes runs over the surface to the river cells of
# the valley floor; what reaches them passes the subbasin storages of direct
# flow and interflow (kelsqd, kelsqi of [unsatzon_model]) on its way to the
# routing.
[SurfaceRoutingModel]
1               flow control
$step           time interval [min]
1               method: aspect and gradient
surf_qd.sta      2001  direct flow to the rivers [mm]
surf_qi.sta      2001  interflow [mm]
surf_qb.sta      2001  baseflow [mm]
surf_qg.sta      2001  total runoff [mm]
surf_velocity.stack  velocity stack
3               written at the end of the run
surf_fluxes.stack    fluxes stack
0               not written
0.001           A_NL error [m]
30              A_NL iterations
0.001           velocity error [m/s]
30              velocity iterations
300             shortest sub-step [s]
3600            longest sub-step [s]
0.01            depth from which crops add roughness [m]
1.0             concentration factor
1               read the storages: the water on its way the year ends with (scripts/make-example.py --start-state)
surf_storage.sta 2001  water on the surface at the end of the step [mm]

# The arable land of subbasin 1 is watered from surface water in summer
# (entry 1 of [irrigation_table]): subbasin 1 drains into lake 1, which gives
# the water as far as it held it in the step before (then its river).
[irrigation]
1               flow control
$step           time interval [min]
irrigation_from_groundwater.sta   4001   irrigation from groundwater per subbasin and step [mm]
irrigation_from_rivers.sta        4001   irrigation from rivers and reservoirs per subbasin and step [mm]

[irrigation_table]
# code name method origin (1 groundwater, 2 rivers and reservoirs) and the
# suctions psi_dry psi_wet; method 2: dated rules "starting from MM DD ..."
1
1 arable_summer 2 2 3.0 2.0 starting from 6 1 with 4 mm 30 times every 3 days

[groundwater_flow]
1               flow control
$step           time interval [min]
1               method: point iteration
100             largest number of sweeps per layer and step
1e-5            convergence limit [m of head]
1.0             time weighting: fully implicit
1.6             relaxation factor: over-relaxation, which the finer resamplings of the basin need to converge within the sweeps above
1               initial heads read from gwhead1.asc, gwhead2.asc and their _old files
2               aquifer layers
50 40           control cell (row column) of the control-point file
gw_control_point.txt  control-point file
1               ponds of the soil model (the lake)
gwhead1.asc     heads of layer 1
3               write code: at the end of the run
gwflowx1.asc    flow in x of layer 1
0               write code
gwflowy1.asc    flow in y of layer 1
0               write code
gwbal1.asc      balance of layer 1 [mm]
3               write code: at the end of the run
gwhead2.asc     heads of layer 2
3               write code: at the end of the run
gwflowx2.asc    flow in x of layer 2
0               write code
gwflowy2.asc    flow in y of layer 2
0               write code
gwbal2.asc      balance of layer 2 [mm]
3               write code: at the end of the run

# Lake 1 (lake_codes.asc): its water is the water standing on its cells
# under one level; it is reservoir 1 of the routing. Every sub-model that
# reads this section takes its own lines.
[lake_model]
1               flow control: lakes on
1               initialization method: grids unchanged, lake cells start saturated
0.08            Albedo_OpenWater
0.001           z0_OpenWater [m]
0               readgrids: the lake starts from V0 of its reservoir

# The river network: subbasin 1 (west) drains into lake 1 (SP 1, table
# below), whose outflow and subbasin 2 (east) run through their channels to
# the outlet subbasin 3, where a water works abstracts a tenth of the flow
# above 0.05 m3/s, at most 0.2 m3/s (AL 1, leaving the basin). Every line
# between the time interval and the descriptions counts; the descriptions end
# at the first line without a routing keyword.
[routing_model]
1               flow control
$step           time interval [min]
1.0 10000.0 20 4     specific discharges of the tables from/to [l/s/km2], table intervals, sub-intervals a step
routed_discharge.sta 2001   routed-discharge table and its statistics code
observed_discharge.dat      observed discharges (a synthetic gauge at the outlet, written by scripts/make-example.py)
1               column pairs that follow
3 1             subbasin 3 is column 1 of the observed discharges
0               steps before the goodness of fit starts
TG 1 (AE=12.51, AF=1.0)
SP 1 (file = reservoir_1.txt V0 = 200000 C0 = 0 0 0 0 0 0 0 0 0 dTmin = 60 UseRunningAvg = 0)
TG 3 (AE=33.98, AF=1.0)
OL 1 (kh=2.0, kv=10.0, Bm=3.0, Bv=30.0, Tm=1.0, Mm=30.0, Mv=15.0, I=0.02, L=3000.0, AE=12.51)
OL 2 (kh=2.0, kv=10.0, Bm=3.0, Bv=30.0, Tm=1.0, Mm=30.0, Mv=15.0, I=0.02, L=3500.0, AE=12.51)
AL 1 (mode = extern abstraction_1.txt 0.05 0.1 0.2 m3/s)

# Operating rule of reservoir 1: outflow [m3/s] by stored volume [m3], one
# column for the whole year.
[abstraction_rule_reservoir_1]
4
0        0
100000   0.05
300000   0.5
600000   3.0

# Point series of the snow water equivalent and the air temperature at three
# cells, one in each subbasin (map coordinates of the cell centres), written
# to $out/points.txt with one row a day; the daily river exfiltration [mm]
# of every river cell of the valley floor outside the lake (both river
# columns, from north to south), written to $out/valley_exfiltration.txt;
# and the daily river exfiltration [mm] and ponding [mm] of the lake's river
# cells (from its upper edge down to its deepest cell), written to
# $out/lake_exfiltration.txt.
[special_output]
1               flow control
$step           time interval [min]
numfiles = 3;
{ filename = points.txt; header = snow_and_temperature_at_three_cells;
  entity { ID = snow_storage_total; Symbol = SWE; Xcoords = 3501950, 3505950, 3503950; Ycoords = 5604050, 5604050, 5601050; }
  entity { ID = temperature; Symbol = T; Xcoords = 3501950, 3505950, 3503950; Ycoords = 5604050, 5604050, 5601050; }
}
{ filename = valley_exfiltration.txt; header = river_exfiltration_of_the_valley_river_cells;
  entity { ID = river_exfiltration; Symbol = EX;
    Xcoords =
      3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050,
      3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050,
      3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050,
      3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050,
      3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050,
      3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050,
      3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3504050, 3504050,
      3504050, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050,
      3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050,
      3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050,
      3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050, 3503950, 3504050;
    Ycoords =
      5605750, 5605750, 5605650, 5605650, 5605550, 5605550, 5605450, 5605450, 5605350, 5605350,
      5605250, 5605250, 5605150, 5605150, 5605050, 5605050, 5604950, 5604950, 5604850, 5604850,
      5604750, 5604750, 5604650, 5604650, 5604550, 5604550, 5604450, 5604450, 5604350, 5604350,
      5604250, 5604250, 5604150, 5604150, 5604050, 5604050, 5603950, 5603950, 5603850, 5603850,
      5603750, 5603750, 5603650, 5603650, 5603550, 5603550, 5603450, 5603450, 5603350, 5603350,
      5603250, 5603250, 5603150, 5603150, 5603050, 5603050, 5602950, 5602950, 5602850, 5602850,
      5602750, 5602750, 5602650, 5602650, 5602550, 5602550, 5602450, 5602450, 5602350, 5602250,
      5602150, 5602050, 5601950, 5601950, 5601850, 5601850, 5601750, 5601750, 5601650, 5601650,
      5601550, 5601550, 5601450, 5601450, 5601350, 5601350, 5601250, 5601250, 5601150, 5601150,
      5601050, 5601050, 5600950, 5600950, 5600850, 5600850, 5600750, 5600750, 5600650, 5600650,
      5600550, 5600550, 5600450, 5600450, 5600350, 5600350, 5600250, 5600250, 5600150, 5600150; }
}
{ filename = lake_exfiltration.txt; header = river_exfiltration_and_ponding_of_the_lake_river_cells;
  entity { ID = river_exfiltration; Symbol = EX;
    Xcoords = 3503950, 3503950, 3503950, 3503950; Ycoords = 5602350, 5602250, 5602150, 5602050; }
  entity { ID = ponding_storage; Symbol = P;
    Xcoords = 3503950, 3503950, 3503950, 3503950; Ycoords = 5602350, 5602250, 5602150, 5602050; }
}

# The snow survey of 1 February (swe_survey.txt lists its grid) replaces the
# snow water equivalent of every cell; the new total is split into solid and
# liquid snow in the proportion each cell had (all solid where it had none).
[data_assimilation]
1               flow control
$step           time interval [min]
1               number of data-assimilation rules
grid { grid-ID = snow_storage_total; listfilename = swe_survey.txt;
       options { split-into-liquid-and-solid = true; weighing-by-glacierized-fraction = false; default-liquid-percentage = 0; }
}
