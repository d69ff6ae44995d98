// This povray file contains only the labels
text { ttf "timrom.ttf" "Frame 2" 0.05, 0
  pigment { color rgb <1, 1, 0> } finish { ambient 1 diffuse 0 } no_shadow
  scale 0.45 translate <-2.2, 2.5, -2> }
text { ttf "timrom.ttf" "ball at 0.0" 0.05, 0
  pigment { color rgb <1, 1, 1> } finish { ambient 1 diffuse 0 } no_shadow
  scale 0.3 translate <-2.2, 2.15, -2> }
