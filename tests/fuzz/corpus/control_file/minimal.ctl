# A small basin for the set-up: 6 by 5 cells of 50 m, two subbasins,
# a plane rising 2 m a cell to the north and to the east, two land uses
# (codes 5 and 9) and two soil types (codes 10 and 20).

[output_interval]
24     progress interval in hours
0      station warnings
1      without effect
0      minutes to the end of the interval
WriteAsciiGrids = 1

[output_list]
2
1
2

[coordinates]
51.0   latitude
13.5   longitude
15.0   reference meridian
1.0    time shift

[meteo_data_count]
0

[meteo_names]

[model_time]
0      starting hour
1      starting day
1      starting month
2001   starting year
24     end hour
31     end day
12     end month
2001   end year

[zone_grid]
zone.asc

[elevation_model]
dem.asc

[standard_grids]
4      standard grids
landuse.asc  landuse     0
soil.asc     soil_types  fillcode = 0
zone.asc     zonegrid_soilmodel  0
albedo.asc   albedo      0  readcode = 0  defaultValue = 0.2

[variable_grids]
0

[landuse_table]
2      land uses
5 grass 0.25 50 51 52 53 54 55 56 57 58 59 60 61 110 170 250 280 1 2 3 4 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.6 0.7 0.8 0.9 0.8 4.0
9 field 0.2 60 61 62 63 64 65 66 67 68 69 70 71 110 170 250 280 1 2 3 4 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.6 0.7 0.8 0.9 0.8 4.0

[soil_table]
2      soil types
10 loam { method = MultipleHorizons; layers = 3; ksat = 1e-5; theta_sat = 0.4; theta_res = 0.05; alpha = 1; Par_n = 2; thickness = 0.1; }
20 sand { method = MultipleHorizons; layers = 3; ksat = 1e-4; theta_sat = 0.35; theta_res = 0.03; alpha = 3; Par_n = 2.5; thickness = 0.1; }

[irrigation]
0      no irrigation
1440   time interval

[radiation_correction]
0
1440   time interval

[region_transition_distance]
200    metres

# The sub-models, all off: flow control parameter 0, time interval [min].
[substance_transport]
0
[precipitation_correction]
0
0.5     threshold temperature [deg C]
1.05    rain constant
0.015   rain slope [s/m]
1.2     snow constant
0.08    snow slope [s/m]
[RegionalSuperposition]
0
1440
[evapotranspiration]
0
1440
[snow_model]
0
1440
[interception_model]
0
1440
[SiltingUpModel]
0
1440
[unsatzon_model]
0
1440
[SurfaceRoutingModel]
0
1440
[groundwater_flow]
0
1440
[routing_model]
0
1440
