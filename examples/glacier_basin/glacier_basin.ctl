# Glacier example: a cirque of 16 x 12 cells of 100 m below a ridge in the
# north, two subbasins (west 1, east 2), each with a small glacier at its
# head (glacier_fraction.asc: the ice-covered share of every cell,
# glacier_codes.asc: the glacier of each ice cell), and daily temperature
# and precipitation at two stations from October 2000 to December 2003. The
# snow model melts snow, firn and ice by degree days and, at the end of
# every hydrological year (30 September), turns each glacier's mass balance
# into a new volume and area. The grids and station files are written by
# scripts/make-example.py; scripts/run-example.sh runs the basin after the
# main example.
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
2
1
2

[coordinates]
47.0    latitude [deg]
10.5    longitude [deg]
15.0    reference meridian of the time zone [deg]
1.0     shift of the data time to local time [h]

[meteo_data_count]
2

[meteo_names]
temperature
precipitation

[model_time]
24      start hour
1       start day
10      start month
2000    start year
24      end hour
31      end day
12      end month
2003    end year

[zone_grid]
zone.asc

[elevation_model]
dem.asc

[standard_grids]
6       standard grids
landuse.asc   landuse             fillcode = 0
soil.asc      soil_types          fillcode = 0
zone.asc      zonegrid_soilmodel  fillcode = 0
albedo.asc    albedo              fillcode = 0  readcode = 0  defaultValue = 0.2
# the glaciers: the ice-covered share of every cell and the glacier of each
# ice cell, both written at the end of every year (glacier_fraction_YYYY1231.024)
glacier_fraction.asc  GlacierizedCells  fillcode = 0  writecode = 7
glacier_codes.asc     GlacierCodes      fillcode = 0  writecode = 7

[variable_grids]
0       variable grids

[region_transition_distance]
2000    distance over which the weights of neighbouring regions blend [m]

[landuse_table]
1       land uses
1 alpine_meadow { method = VariableDayCount; JulDays = 1 150 200 250 300;
  Albedo = 0.2 0.2 0.22 0.22 0.2; rsc = 150 120 70 80 150; LAI = 0.5 0.5 2 1.5 0.5;
  Z0 = 0.02 0.02 0.05 0.04 0.02; VCF = 0.5 0.5 0.8 0.7 0.5; RootDepth = 0.2 0.2 0.3 0.3 0.2;
  AltDep = 0 0 0 0 0; RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;
}

[soil_table]
1       soil types
1 moraine { method = MultipleHorizons; layers = 2 4;
  ksat = 3e-5 1e-5; theta_sat = 0.38 0.35; theta_res = 0.04 0.03;
  alpha = 2.5 2.0; Par_n = 1.6 1.5; thickness = 0.2 0.4;
}

# --- meteorological inputs ------------------------------------------------------

[temperature]
10              interpolation method: elevation regression fitted to the station values every day
temperature.dat station file
4000 4500 100 0 50      lower and upper inversion [m] (both above the basin), tolerance [m], no overlap, stations less than 50 m apart in altitude count as one
temperature.asc result grid
0               write code (0: not written)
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
0               write code (0: not written)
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

[substance_transport]
0               no tracers

[precipitation_correction]
0               the gauges are taken as they are
0.5             threshold temperature [deg C] (not used)
1.05            rain: constant of the catch factor (not used)
0.015           rain: increase of the factor per m/s of wind [s/m] (not used)
1.2             snow: constant of the catch factor (not used)
0.08            snow: increase of the factor per m/s of wind [s/m] (not used)

[RegionalSuperposition]
0               off
$step           time interval [min]

# --- sub-models -----------------------------------------------------------------
# Each section starts with the flow control parameter (0: off) and the time
# interval in minutes; each sub-model reads the rest of its section itself.

[radiation_correction]
0               off
$step           time interval [min]

[evapotranspiration]
0               off: the example shows snow and ice, not the water the meadows give back
$step           time interval [min]

[snow_model]
1               flow control
$step           time interval [min]
1               method for snow model: degree days
1.0             transzone for snow model: half width of the rain/snow transition [K]
0.5             T0R for snow model: rain/snow threshold temperature [deg C]
0.0             T0 for snow model: threshold temperature of melt [deg C]
0.1             CWH for snow model: liquid water the snow can hold [share of the snow]
0.8             CRFR for snow model: refreezing coefficient [-]
3.0             C0 for snow model: degree-day factor [mm/(deg C d)]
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
0                   its write code
snow_days.sta 0     name and code of the snow-cover days statistics (0: none)
snow_age.asc        name of the snow age grid
0                   its write code
snow_age.sta 0      name and code of the snow age statistics
albedo.sta 0        name and code of the albedo statistics
snow_outflow.asc    name of the grid of water leaving the snow cover
0                   its write code
snow_outflow.sta 4001   name and code of its statistics
snow_melt.asc       name of the grid of melt water leaving the snow cover
0                   its write code
snow_melt.sta 4001  name and code of its statistics
snow_solid.asc      name of the solid snow storage grid
0                   its write code
snow_liquid.asc     name of the liquid snow storage grid
0                   its write code
snow_storage.sta 2001   name and code of the total snow storage statistics (2001: every subbasin, daily mean)
snow_storage.asc    name of the total snow storage grid
7                   its write code (7: written at the end of every year)
0               read the storage grids from files (1) or start without snow (0)

# Dynamic glaciers (method 11): degree days melt the snow on the ice, then
# the firn and the ice beneath; the melt runs off through one linear store
# per kind of melt and subbasin. Once a year, on the evaluation day, the
# year's snow on the glacier becomes the youngest firn layer, and each
# glacier's mass balance changes its volume, whose area follows by
# volume-area scaling (V = 28.5 A^1.357, V in 10^6 m3, A in km2); the cells
# of the lower elevation bands gain or lose the most ice.
[ice_firn]
11              method: dynamic glaciers melting by degree days
6.0             DDFice  for glacier melt: degree-day factor of ice [mm/(deg C d)]
4.5             DDFfirn for glacier melt: degree-day factor of firn [mm/(deg C d)]
3.0             DDFsnow for glacier melt: degree-day factor of snow on the ice [mm/(deg C d)]
2.0             MF  for glacier melt: melt factor of the radiation methods (not used)
0.1             Aice_min (not used)
0.2             Aice_max (not used)
0.05            Asnow_min (not used)
0.1             Asnow_max (not used)
10              kice_els for glacier runoff: recession constant of the ice melt [steps]
20              kfirn_els: recession constant of the firn melt [steps]
5               ksnow_els: recession constant of the snow melt on the ice [steps]
0               initial Qice_els for every subbasin [mm per step]
0               initial Qfirn_els [mm per step]
0               initial Qsnow_els for every subbasin [mm per step]
firn_melt.asc   name of the firn grid for the firn melt
0               write code for firn grid
qfirn.sta 4001  name of the qfirn-statistic-file for the subbasins and its code (4001: summed per day)
ice_melt.asc    name of the ice grid for the ice melt
0               write code for ice grid
qice.sta 4001   name of the qice-statistic-file for the subbasins
qglac.sta 4001  name of the qglac-statistic-file for the glacier runoff of the subbasins
qsnow_on_glacier.sta 4001       name of the qSnowOnGlac-statistic-file for the snow melt on the ice
0               read grid parameter for glacier model: start the firn and the balance afresh
5 2800 0.5      firn_levels, firn_base [m], deltafirnper100m: five yearly firn layers of 0.5 mm per m above 2800 m
30 9            GMBEvalDay and GMBEvalMonth: the balance year ends on 30 September
28.5 1.357 3 1  VAscaling, VAexponent, numElevBands and extraWeightFactorBand0
firn.stk        name of the firn stack
3               write code for the firn stack: at the end of the run
firn.sta 2001   name of the firn-statistic-file (2001: daily mean)
mass_balance.asc        name of the glacier mass balance grid
0               write code for glacier mass balance grid
old_mass_balance.asc    name of the glacier mass balance grid (old reference)
0               write code for glacier mass balance grid (old reference)
mass_balance.sta 2001           name of the glacier mass balance statistics file (1): per subbasin
mass_balance_glacier.sta 2001   name of the glacier mass balance statistics file (2): per glacier area of the subbasin
1.0             global debris scaling factor (no debris grid)
snow_without_glaciers.sta 2001  name of the snow statistics for snow on glacier (the snow beside the ice)
snow_solid_on_glacier.asc       name of the snow storage grid (solid fraction of WE, glacierized fraction of cell)
0               its write code
snow_liquid_on_glacier.asc      name of the snow storage grid (liquid fraction of WE, glacierized fraction of cell)
0               its write code
snow_on_glacier.asc             name of the snow storage grid (total on glacierized fraction of cell)
7               its write code: at the end of every year
snow_melt_on_glacier.asc        name of the snow melt grid (incl. rain, total on glacierized fraction of cell)
0               its write code
surftemp_on_glacier.asc         name of the snow surface temperature grid (not used by degree days)
0               its write code
snowtemp_on_glacier.asc         name of the snow temperature grid (not used by degree days)
0               its write code
snow_evaporation_on_glacier.asc name of the snow evaporation grid
0               its write code
1000 0.25       maxSnowPackToCreateGlacier [mm] and relSizeNewGlacier: snow beyond 1000 mm beside the ice joins a glacier

[interception_model]
0               off
$step           time interval [min]

[SiltingUpModel]
0               off
$step           time interval [min]

[unsatzon_model]
1               flow control
$step           time interval [min]
2               method: finite differences with a fixed time step
0               no exchange with rivers
0               no ponding
0               no tile drainage
0               no clay layer
1e-9            saturated conductivity of the clay layer [m/s] (not used)
1               groundwater layer at the start: (layers - 1) / 1 + 1, the deepest but one
soil_qdrain.sta   0     statistics file and code: drainage (off)
soil_gwstand.sta  0     groundwater table (off)
soil_gwn.sta      0     groundwater recharge (off)
soil_sb1.sta      0     relative soil moisture of the root zone (off)
soil_sb2.sta      2001  soil water content of the profile [mm]; with glaciers also soil_sb2_immo.sta, the water taken into or freed from the soil by the glaciers' change
soil_root.sta     0     root depth (off)
soil_infex.sta    0     infiltration excess (off)
soil_pond.sta     0     ponding (off)
soil_qd.sta       2001  direct flow [mm]
soil_qi.sta       2001  interflow [mm]
soil_qb.sta       2001  baseflow [mm]
soil_qg.sta       2001  total runoff [mm], the glacier runoff included
soil_gwin.sta     0     river infiltration (off)
soil_gwex.sta     0     river exfiltration (off)
soil_macro.sta    0     macropore infiltration (off)
soil_infilt.sta   0     total infiltration (off)
sb05.asc        relative soil moisture of the root zone
0               write code (0: not written)
sb1.asc         soil water content of the profile
0               write code
root.asc        root depth
0               write code
theta.stack     water content of every layer
0               write code
hhyd.stack      hydraulic heads of the layers
0               write code
hgeo.stack      elevations of the layer bottoms
0               write code
qbottom.stack   water fluxes through the layer bottoms
0               write code
gwstand.asc     groundwater table below the surface
0               write code
gwtheta.asc     water content above the groundwater table
0               write code
gwn.asc         groundwater recharge
0               write code
gwlevel.asc     layer of the groundwater table
0               write code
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
0               write code
gwin.asc        river infiltration
0               write code
gwex.asc        river exfiltration
0               write code
pond.asc        ponding storage
0               write code
uprise.asc      capillary rise
0               write code
percol.asc      percolation
0               write code
macro.asc       macropore infiltration
0               write code
irrig.asc       irrigation amounts
0               write code
0 0             no control cell
soil_qbottom.txt   point file (not written without a control cell)
soil_theta.txt     point file
soil_hhyd.txt      point file
soil_other.txt     point file
soil_etr.txt       point file
soil_interflow.txt point file
1       2       subbasin codes: the first and the last one
2.0     2.0     kelsqd: storage constant of direct flow [h]
40      40      kelsqi: storage constant of interflow [h]
1.0     1.0     channel network density
500     500     kelsqlat: storage constant of baseflow [h]
1.0     1.0     QB-Red.Faktor: reduction of baseflow
0.5     0.5     SnowRunoff_fraction
0               start state: computed from the groundwater layer above
soil_storage.txt  name of the storage content file

[heat_transfer]
0               heat transfer off

[LayeredSnowModel]
0               layered snow off

[SurfaceRoutingModel]
0               off
$step           time interval [min]

[irrigation]
0               off
$step           time interval [min]

[groundwater_flow]
0               off
$step           time interval [min]

[routing_model]
0               off
$step           time interval [min]

[special_output]
0               off
$step           time interval [min]

[data_assimilation]
0               off
$step           time interval [min]
