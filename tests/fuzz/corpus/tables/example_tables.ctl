[landuse_table]
# Vegetation through the year: values at fixpoint days, linear in between.
# Spring fixpoints come later and autumn ones earlier with altitude (AltDep,
# days per metre above 400 m). The deciduous forest leafs out when the
# forcing of the spring days (from 1 February on, base 0 deg C) passes F*;
# its full leaf follows 40 days later; its state is reset in late November.
3       land uses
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

