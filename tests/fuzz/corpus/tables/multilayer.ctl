[multilayer_landuse]
2   multilayer land uses
101 forest_over_grass { Landuse_Layers = 1, 5, 9999; k_extinct = 0.4;
  LAI_scale = 8; }
102 shrubs { Landuse_Layers = 2,, 3 ,4; }
