// Frame 1 of a ball rolling across a checkered floor.
#version 3.7;
global_settings { assumed_gamma 1.0 }
camera { location <0, 2, -6> look_at <0, 0.8, 0> }
light_source { <-4, 6, -6> color rgb 1 }
background { color rgb <0.55, 0.7, 0.9> }
plane { y, 0 pigment { checker color rgb 0.9 color rgb 0.3 } }
sphere { <-1.5, 0.6, 0>, 0.6 pigment { color rgb <0.9, 0.2, 0.1> } finish { phong 0.6 } }
